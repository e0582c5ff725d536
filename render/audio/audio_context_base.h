// The frame of the audio context channel component ('acca' 'chnl'): the base class that
// turns the host's component calls into virtual operations, and the component's entry.
//
// AudioContextBase derives from the host's ComponentBase (its instance, Version,
// PostConstructor) and from two counters: ReferenceBase (the retain count, from 1) and
// ReferenceTransportBase (the start count, the number of outstanding starts of the
// context's processors). Its operations have slots in this order; the base answers each
// with 0 (the parent and root queries with kErrUnimplemented), and the channel
// (audio_context_channel.h) overrides them. The context-tree object (host/audio/
// audio_context.h) and the context's token arrive with the private initialization.
//
// AudioContextChannelEntry is the component's entry (the host's class-based entry: no
// exception leaves it, a failed allocation at Open is kErrMemFull). Every other selector
// goes to AudioContextBase::ComponentEntryDispatch.
#pragma once

#include <atomic>

#include "host/components/component_base.h"
#include "host/interfaces/audio_context_glue.h"

class AudioContextTree;

inline constexpr UInt32 kAudioContextVersion = 0x00010102;

// State flags.
inline constexpr UInt32 kAudioContextStateInitialized = 0x2;
inline constexpr UInt32 kAudioContextStateRunning = 0x4;

class ReferenceBase {
  public:
    virtual ~ReferenceBase() = default;

  protected:
    std::atomic<SInt32> m_retainCount{1};
};

class ReferenceTransportBase {
  public:
    virtual ~ReferenceTransportBase() = default;

  protected:
    std::atomic<SInt32> m_startCount{0};
};

class AudioContextBase : public ComponentBase, public ReferenceBase, public ReferenceTransportBase {
  public:
    explicit AudioContextBase(ComponentInstance self);
    ~AudioContextBase() override = default;

    VYStatus Version() override { return kAudioContextVersion; }
    void PostConstructor() override {}

    // The operations, in the order of their slots.
    virtual VYStatus ComponentMessage(void* message, UInt32 size);
    virtual VYStatus ChannelPropertyMessage(UInt32 flags, UInt32 propertyID, AudioContextElement* element,
                                            void* data);
    virtual VYStatus Initialize();
    virtual VYStatus Uninitialize();
    virtual VYStatus CreateChildContext(ComponentDescription* description, ComponentInstance* out);
    virtual VYStatus Dispose();
    virtual VYStatus Retain(SInt32* outCount);
    virtual VYStatus Release(SInt32* outCount);
    virtual VYStatus Task();
    virtual VYStatus GetParentContextCount(UInt32* out);
    virtual VYStatus GetParentContextWithIndex(UInt32 index, ComponentInstance* out);
    virtual VYStatus GetRootContextCount(UInt32* out);
    virtual VYStatus GetRootContextWithIndex(UInt32 index, ComponentInstance* out);
    virtual VYStatus Start(AudioContextCalibrationTimes* calibration, SInt64* time, UInt32 flags);
    virtual VYStatus Stop(SInt64* time, UInt32 flags);
    virtual VYStatus FinishStopping(UInt32 flags);
    virtual VYStatus ProtectedReset(AudioContextCalibrationTimes* calibration, UInt32 flags);
    virtual VYStatus Reset(AudioContextCalibrationTimes* calibration, UInt32 flags);
    virtual VYStatus AddProcessor(UInt32 count, AudioProcessorDescription* descriptions);
    virtual VYStatus RemoveProcessor(UInt32 count, AudioProcessorDescription* descriptions);
    virtual VYStatus GetProcessorCount(UInt32* out);
    virtual VYStatus GetProcessorWithIndex(UInt32 index, void** out);
    virtual VYStatus SetSupplier(AudioContextElement* element, AudioContextSupplier* supplier);
    virtual VYStatus GetSupplier(AudioContextElement* element, AudioContextSupplier** inOut);
    virtual VYStatus SetFormat(AudioContextElement* element, AudioStreamBasicDescription* format);
    virtual VYStatus GetFormat(AudioContextElement* element, AudioStreamBasicDescription* format);
    virtual VYStatus SetLayout(AudioContextElement* element, AudioChannelLayout* layout);
    virtual VYStatus GetLayout(AudioContextElement* element, AudioChannelLayout** out);
    virtual VYStatus PrivateInitializeContext(ComponentDescription* description, void* token);
    virtual VYStatus PrivateUninitializeContext();
    virtual VYStatus PrivateGetProcessor(AudioContextElement* element, void** out);
    virtual VYStatus PrivateGetChannel(void** out);
    virtual VYStatus PrivateRetain(AudioContextElement* element, SInt32* outCount);
    virtual VYStatus PrivateRelease(AudioContextElement* element, SInt32* outCount);

    // The selectors whose arguments differ from their operation's.
    VYStatus PublicStart(AudioContextCalibrationTimes* mustBeNull, UInt32 flags);
    VYStatus FinishStoppingCall(void* unused, UInt32 flags);
    VYStatus DeferredStart(AudioContextCalibrationTimes* calibration, SInt64* time, UInt32 flags);
    VYStatus PrivateChannelProperty(AudioContextChannelPropertyRecord* record);

    static VYStatus ComponentEntryDispatch(ComponentParameters* params, AudioContextBase* object);

    // Raised around a deferred start: while it is above zero, the processors that notify
    // property listeners queue their notifications for the root's Task. Read on the
    // notification thread too.
    static std::atomic<SInt32> m_deferListenerNotifications;
    static bool DeferringListenerNotifications() { return m_deferListenerNotifications.load() > 0; }

    UInt32 StateFlags() const { return m_stateFlags.load(); }
    SInt32 RetainCount() const { return m_retainCount.load(); }
    SInt32 StartCount() const { return m_startCount.load(); }
    AudioContextTree* ContextTree() const { return m_contextTree; }
    void* ContextToken() const { return m_contextToken; }
    const ComponentDescription& ContextDescription() const { return m_description; }

    // The channel object behind a PrivateGetChannel answer, and the answer for one.
    static void* AsOpaque(AudioContextBase* context) { return static_cast<void*>(context); }
    static AudioContextBase* FromOpaque(void* opaque) { return static_cast<AudioContextBase*>(opaque); }

  protected:
    void SetStateFlags(UInt32 set, UInt32 clear);

    ComponentDescription m_description{};
    std::atomic<UInt32> m_stateFlags{0};
    AudioContextTree* m_contextTree = nullptr;
    void* m_contextToken = nullptr;
};

// The component's exported entry.
VYStatus AudioContextChannelEntry(ComponentParameters* params, void* storage);
// The channel component's registration row ('acca' 'chnl' 'brnk').
extern const ComponentRegistration kAudioContextChannelRegistration;
