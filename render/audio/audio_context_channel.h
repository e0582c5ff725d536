// The audio context channel: the object behind every audio context instance. It owns a
// fixed chain of up to eleven processors, one position per kind (input 0, insert 1,
// varispeeds 2 and 3, equaliser 4, volume 5, balance 6, mute 7, bass 8, treble 9,
// output 10), keeps the channel's sample rates and layouts, and carries out the context
// operations: initialization, start and stop with their propagation through the context
// tree, reset, pause, processor insertion and removal, child contexts, formats,
// suppliers, device queries, retain and release, and the messages (property, parameter
// and component messages; channel_messages.cpp).
//
// Links: a processor that pulls its input (kAudioContextProcessorPullsInput) is linked to
// the nearest processor below it that pulls or is a source, which gets it as its
// downstream processor.
//
// Threads. The operations run on the host's calling threads. The retain and start counts
// and the state flags are atomic; so are the settings that messages from several client
// threads read and write (quality, sync, maximum frames). Adding and removing processors
// pauses the output processor around the change, so the render thread never pulls
// through a half-linked chain.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/audio_format.h"
#include "host/core/status.h"
#include "host/interfaces/audio_context_types.h"
#include "render/audio/audio_context_base.h"
#include "render/audio/stream_format.h"

class AudioContextProcessor;

inline constexpr UInt32 kAudioContextPositionCount = 11;
inline constexpr UInt32 kAudioContextLastPosition = 10;
inline constexpr UInt32 kAudioContextInputPosition = 0;
inline constexpr UInt32 kAudioContextOutputPosition = 10;

// Format change flags.
inline constexpr UInt32 kAudioContextChangeInputRate = 0x01;
inline constexpr UInt32 kAudioContextChangeOutputRate = 0x02;
inline constexpr UInt32 kAudioContextChangeInputChannels = 0x04;
inline constexpr UInt32 kAudioContextChangeOutputChannels = 0x08;
inline constexpr UInt32 kAudioContextChangeInputLayout = 0x10;
inline constexpr UInt32 kAudioContextChangeOutputLayout = 0x20;
inline constexpr UInt32 kAudioContextChangeInsertLayout = 0x40;
inline constexpr UInt32 kAudioContextChangeAll = 0x7F;

// Start, stop and reset flags.
inline constexpr UInt32 kAudioContextTransportSelf = 0x01;
inline constexpr UInt32 kAudioContextTransportChildren = 0x02;
inline constexpr UInt32 kAudioContextTransportParent = 0x04;
inline constexpr UInt32 kAudioContextTransportResetFirst = 0x08;  // Stop: do not finish stopping now
inline constexpr UInt32 kAudioContextTransportFrames = 0x10;      // Reset: this channel's processors
inline constexpr UInt32 kAudioContextTransportChildFrames = 0x20;
inline constexpr UInt32 kAudioContextTransportParentFrames = 0x40;

inline constexpr UInt32 kAudioContextDefaultChannelQuality = 0x8000;
inline constexpr UInt32 kAudioContextNoDeviceUID = 0xFFFFFFFF;

// Properties the channel answers itself (besides those of audio_context_processor.h).
inline constexpr UInt32 kAudioContextPropertyChannelFormat = FourCC("cfmt");
inline constexpr UInt32 kAudioContextPropertyMeter = FourCC("metr");
inline constexpr UInt32 kAudioContextPropertyClock = FourCC("aepc");
inline constexpr UInt32 kAudioContextPropertyDeviceStalls = FourCC("adov");
inline constexpr UInt32 kAudioContextPropertyDeviceUID = FourCC("adid");
inline constexpr UInt32 kAudioContextPropertyStartupSyncDevice = FourCC("ssdp");
inline constexpr UInt32 kAudioContextPropertyDeviceRunning = FourCC("drun");
inline constexpr UInt32 kAudioContextPropertyDeviceLatency = FourCC("dlay");
inline constexpr UInt32 kAudioContextPropertyAC3Enabled = FourCC("ac3e");
inline constexpr UInt32 kAudioContextPropertyStpr = FourCC("stpr");
inline constexpr UInt32 kAudioContextPropertyOverlay = FourCC("ovly");
inline constexpr UInt32 kAudioContextPropertyItvX = FourCC("itvX");
inline constexpr UInt32 kAudioContextPropertyOutputChannels = FourCC("ovct");
// Parameters routed by the channel.
inline constexpr UInt32 kAudioContextParameterVolume = 14;
inline constexpr UInt32 kAudioContextParameterVolumeAeap = FourCC("aeap");
inline constexpr UInt32 kAudioContextParameterVolumeAeph = FourCC("aeph");
inline constexpr UInt32 kAudioContextParameterMute = FourCC("aecm");
inline constexpr UInt32 kAudioContextParameterBalanceA = FourCC("aeca");
inline constexpr UInt32 kAudioContextParameterBalanceB = FourCC("aecb");
inline constexpr UInt32 kAudioContextParameterVarispeedRate = FourCC("vsrt");

// The data of 'cfmt': a rate of 0 and a null layout leave that value as it is.
struct AudioContextChannelFormatPayload {
    UInt8 reserved[8];
    Float64 inputSampleRate;
    Float64 outputSampleRate;
    const AudioChannelLayout* inputLayout;
    const AudioChannelLayout* outputLayout;
};

// A description and the position a processor made from it takes.
struct AudioContextInitialProcessorDescription {
    AudioProcessorDescription description;
    UInt32 position;
};
inline constexpr UInt32 kAudioContextInitialProcessorDescriptionCount = 15;

// What an output device processor answers about its device: the channel asks the root's
// device through it.
class AudioContextDeviceQueries {
  public:
    virtual ~AudioContextDeviceQueries() = default;
    virtual VYStatus SetClock(ComponentInstance clock) = 0;
    virtual VYStatus GetClock(ComponentInstance* out) = 0;
    virtual VYStatus GetDeviceUID(BKStringRef* out) = 0;
    virtual VYStatus GetDeviceStallCount(UInt32* out) = 0;
};

class AudioContextChannel : public AudioContextBase {
  public:
    explicit AudioContextChannel(ComponentInstance self = nullptr);
    // Frees the layouts and the listener collection, and disposes processors still in
    // their slots (a channel not released to zero).
    ~AudioContextChannel() override;

    // ---- The base's operations ----
    VYStatus ComponentMessage(void* message, UInt32 size) override;
    VYStatus ChannelPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                    void* data) override;
    VYStatus Initialize() override;
    VYStatus Uninitialize() override;
    VYStatus CreateChildContext(ComponentDescription* description, ComponentInstance* out) override;
    VYStatus Dispose() override;
    VYStatus Retain(SInt32* outCount) override;
    VYStatus Release(SInt32* outCount) override;
    VYStatus Task() override;
    VYStatus GetParentContextCount(UInt32* out) override;
    VYStatus GetParentContextWithIndex(UInt32 index, ComponentInstance* out) override;
    VYStatus GetRootContextCount(UInt32* out) override;
    VYStatus GetRootContextWithIndex(UInt32 index, ComponentInstance* out) override;
    VYStatus Start(AudioContextCalibrationTimes* calibration, SInt64* time, UInt32 flags) override;
    VYStatus Stop(SInt64* time, UInt32 flags) override;
    VYStatus FinishStopping(UInt32 flags) override;
    VYStatus ProtectedReset(AudioContextCalibrationTimes* calibration, UInt32 flags) override;
    VYStatus Reset(AudioContextCalibrationTimes* calibration, UInt32 flags) override;
    VYStatus AddProcessor(UInt32 count, AudioProcessorDescription* descriptions) override;
    VYStatus RemoveProcessor(UInt32 count, AudioProcessorDescription* descriptions) override;
    VYStatus GetProcessorCount(UInt32* out) override;
    VYStatus GetProcessorWithIndex(UInt32 index, void** out) override;
    VYStatus SetSupplier(AudioContextElement* element, AudioContextSupplier* supplier) override;
    VYStatus GetSupplier(AudioContextElement* element, AudioContextSupplier** inOut) override;
    VYStatus SetFormat(AudioContextElement* element, AudioStreamBasicDescription* format) override;
    // Without an element: the highest processor's format on bus 0, of its input side
    // when it belongs to the input side, else of its output side (0 when the chain is
    // empty). With one: kErrParam for a malformed element or an empty position.
    VYStatus GetFormat(AudioContextElement* element, AudioStreamBasicDescription* format) override;
    VYStatus SetLayout(AudioContextElement* element, AudioChannelLayout* layout) override;
    // As GetFormat; an empty position gives 0 and no layout.
    VYStatus GetLayout(AudioContextElement* element, AudioChannelLayout** out) override;
    VYStatus PrivateUninitializeContext() override;
    VYStatus PrivateGetProcessor(AudioContextElement* element, void** out) override;
    VYStatus PrivateGetChannel(void** out) override;
    VYStatus PrivateRetain(AudioContextElement* element, SInt32* outCount) override;
    VYStatus PrivateRelease(AudioContextElement* element, SInt32* outCount) override;

    // ---- The channel's own operations, in the order of their slots ----
    virtual VYStatus SetMaxRenderFrames(UInt32 frames);
    virtual VYStatus BroadcastChannelDefaults(ComponentInstance target, AudioContextElement* element,
                                              UInt8 toChildren);
    virtual VYStatus PauseChannel();
    virtual VYStatus ResumeChannel();
    virtual VYStatus GetParentChannel(AudioContextChannel** out);
    virtual VYStatus AllocateInputBusForChildContext(UInt32* outBus);
    virtual VYStatus ReleaseInputBusForChildContext(UInt32 bus);
    virtual VYStatus SetInputBusEnableForChildContext(UInt32 bus, UInt8 enable);
    virtual VYStatus GetProcessorWithDescription(const AudioProcessorDescription* description, void** out);
    virtual VYStatus SetInsertOutputLayout(const AudioChannelLayout* layout);
    virtual VYStatus ConfigureChannelFormat(UInt32 flags);
    virtual VYStatus ConfigureChannelProcessor(UInt32 position, UInt32 flags,
                                               AudioStreamBasicDescription* format);
    virtual VYStatus SetClock(AudioContextElement* element, ComponentInstance clock);
    virtual VYStatus GetClock(AudioContextElement* element, ComponentInstance* out);
    virtual VYStatus GetRootDeviceUID(AudioContextElement* element, BKStringRef* out);
    virtual VYStatus GetDeviceStallCount(AudioContextElement* element, UInt32* out);
    virtual VYStatus ChannelParameterMessage(UInt32 flags, UInt32 parameterID, SInt64* time,
                                             AudioContextElement* element, void* payload);

    // Descriptions in lookup order (the last, all zero, matches the all-zero description).
    static const AudioContextInitialProcessorDescription
        g_rgInitialProcessorDescriptions[kAudioContextInitialProcessorDescriptionCount];
    // The position of the first entry whose description matches; false when none does.
    static bool PositionForDescription(const AudioProcessorDescription& description, UInt32* position);

    // The processor at a position (null for an empty one or a position above 10).
    AudioContextProcessor* ProcessorAt(UInt32 position) const;
    // The first processor made from a description like this one (20 bytes), or null.
    AudioContextProcessor* ProcessorWithDescription(const AudioProcessorDescription& description) const;
    // Creates the processor of the description's class in an empty slot: kErrParam for a
    // position above 10, kErrNeededObjectMissing for an occupied one; a description of no
    // class creates nothing (0). The processor's own CreateProcessor is called.
    VYStatus CreateProcessor(UInt32 position, const AudioProcessorDescription* description);
    // The processor's DisposeProcessor, then it goes; kErrParam above 10.
    VYStatus DisposeProcessor(UInt32 position);
    void DisposeProcessors();

    // Links the whole chain, from position 10 down to 1.
    void LinkProcessors();
    // Links a processor put into a linked chain, below and above it.
    void LinkProcessor(UInt32 position);
    // Takes a processor out of the links: its neighbours are linked to each other.
    void UnlinkProcessor(UInt32 position);

    // This channel and every channel on its parent chain running.
    bool IsRunning() const;
    AudioContextChannel* ParentChannel() const { return m_parentChannel; }
    Float64 InputSampleRate() const { return m_inputSampleRate; }
    Float64 OutputSampleRate() const { return m_outputSampleRate; }
    const AudioChannelLayout* InputLayout() const { return m_inputLayout.get(); }
    const AudioChannelLayout* OutputLayout() const { return m_outputLayout.get(); }
    const AudioChannelLayout* InsertOutputLayout() const { return m_insertOutputLayout.get(); }
    UInt32 ParentInputBus() const { return m_parentInputBus; }
    void SetParentInputBus(UInt32 bus) { m_parentInputBus = bus; }
    UInt32 MaxRenderFrames() const { return m_maxRenderFrames.load(); }
    UInt32 Quality() const { return m_quality.load(); }
    UInt8 SyncFlag() const { return m_sync.load(); }
    bool MaxFramesChanged() const { return m_maxFramesChanged.load(); }
    bool Stopping() const { return m_stopping.load(); }
    // The channel's listener collection, kept alive for as long as the hold lives: removing the
    // last listener on another thread releases the channel's own reference at any moment.
    class ListenerHold {
      public:
        ListenerHold() = default;
        explicit ListenerHold(VYComponentPropertyListenersRef ref) : m_ref(ref) {
            VYComponentPropertyListenerCollectionRetain(ref);
        }
        ListenerHold(ListenerHold&& other) noexcept : m_ref(other.m_ref) { other.m_ref = nullptr; }
        ListenerHold(const ListenerHold&) = delete;
        ListenerHold& operator=(const ListenerHold&) = delete;
        ListenerHold& operator=(ListenerHold&&) = delete;
        ~ListenerHold() { VYComponentPropertyListenerCollectionRelease(m_ref); }
        VYComponentPropertyListenersRef get() const { return m_ref; }
        explicit operator bool() const { return m_ref != nullptr; }

      private:
        VYComponentPropertyListenersRef m_ref = nullptr;
    };
    ListenerHold ListenerCollection() const {
        std::lock_guard<std::mutex> lock(m_listenerLock);
        return ListenerHold(m_listeners);
    }

    // Channels alive in the process (constructed and not destroyed).
    static SInt32 LiveChannelCount() { return s_liveChannels.load(); }

  protected:
    // Puts a processor made by the caller (for this channel and position) into its empty
    // slot; the channel owns it from then on. Refused as CreateProcessor refuses.
    VYStatus AdoptProcessor(UInt32 position, std::unique_ptr<AudioContextProcessor> processor);
    void SetParentChannel(AudioContextChannel* parent) { m_parentChannel = parent; }

    AudioContextProcessor* m_processors[kAudioContextPositionCount] = {};
    AudioContextChannel* m_parentChannel = nullptr;
    Float64 m_inputSampleRate = 0;
    Float64 m_outputSampleRate = 0;
    StreamLayoutPtr m_inputLayout;
    StreamLayoutPtr m_outputLayout;
    StreamLayoutPtr m_insertOutputLayout;
    UInt32 m_parentInputBus = 0;
    std::atomic<UInt32> m_maxRenderFrames{0};
    std::atomic<UInt32> m_quality{kAudioContextDefaultChannelQuality};
    std::atomic<bool> m_stopping{false};
    std::atomic<UInt8> m_sync{0};
    std::atomic<bool> m_maxFramesChanged{false};
    mutable std::mutex m_listenerLock;  // the collection's creation and release
    VYComponentPropertyListenersRef m_listeners = nullptr;

  private:
    AudioContextProcessor* NearestLinkable(UInt32 position, int direction) const;
    // Another context's channel through the context tree (relation 4 parent, 8 root):
    // kErrNeededObjectMissing without a tree, the tree's failure, else 0 with out null
    // when there is none.
    VYStatus RelatedChannel(UInt32 relation, AudioContextChannel** out) const;
    // Property messages that need the root or a parent (channel_messages.cpp).
    VYStatus SetChannelFormats(UInt32 flags, AudioContextElement* element, void* data);
    VYStatus ListenerMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element, void* data);
    VYStatus BroadcastProperty(UInt32 flags, UInt32 propertyID, void* data);
    VYStatus BroadcastParameter(UInt32 flags, UInt32 parameterID, SInt64* time, void* payload);
    VYStatus DeviceQueries(AudioContextDeviceQueries** out);

    static std::atomic<SInt32> s_liveChannels;
};
