// The tone and level processors (see tone_level_processors.h).
#include "render/audio/tone_level_processors.h"

#include "render/audio/audio_context_channel.h"

// ---- Shelves ---------------------------------------------------------------------------

const AudioContextProcessorShelf::Kind AudioContextProcessorBass::kKind = {"Bass",
                                                                           kSonorelUnitSubTypeLowShelfFilter,
                                                                           kAudioContextParameterBassCutoff,
                                                                           kAudioContextParameterBassGain,
                                                                           330.0f,
                                                                           0.0f};
const AudioContextProcessorShelf::Kind AudioContextProcessorTreble::kKind = {
    "Treble",
    kSonorelUnitSubTypeHighShelfFilter,
    kAudioContextParameterTrebleCutoff,
    kAudioContextParameterTrebleGain,
    6000.0f,
    0.0f};

AudioContextProcessorShelf::AudioContextProcessorShelf(AudioContextChannel* channel, UInt32 position,
                                                       const Kind& kind)
    : AudioContextProcessor(kind.name), m_kind(kind) {
    SetChannelAndPosition(channel, position);
}

AudioContextProcessorShelf::~AudioContextProcessorShelf() {
    DisposeProcessor();
}

VYStatus AudioContextProcessorShelf::CreateProcessor() {
    if (HasFlags(kAudioContextProcessorCreated)) return kErrNone;
    const ComponentDescription d{kSonorelUnitTypeEffect, m_kind.subType, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    if (!c) return kErrNeededObjectMissing;
    SonorelUnit unit = nullptr;
    if (VYStatus err = OpenAComponent(c, &unit)) return err;
    SetAudioUnit(unit);
    InitializeFastDispatch();
    SetFlags(kAudioContextShelfFlags);
    return kErrNone;
}

VYStatus AudioContextProcessorShelf::DisposeProcessor() {
    SonorelUnit unit = SonorelUnitInstance();
    if (!HasFlags(kAudioContextProcessorCreated) || !unit) return kErrNone;
    DisposeFastDispatch();
    SetAudioUnit(nullptr);
    CloseComponent(unit);
    SetFlags(0, kAudioContextProcessorCreated);
    return kErrNone;
}

VYStatus AudioContextProcessorShelf::InitializeProcessor() {
    if (HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    SonorelUnit unit = SonorelUnitInstance();
    if (!unit) return kErrParam;
    if (!Channel()) return kErrNeededObjectMissing;
    AudioStreamBasicDescription format{};
    if (VYStatus err = Channel()->GetFormat(nullptr, &format)) return err;
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, 0,
                                            &format, sizeof format))
        return err;
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                            &format, sizeof format))
        return err;
    if (VYStatus err = SetUnitParameter(kShelfFilterParamCutoffFrequency, m_kind.defaultCutoff)) return err;
    if (VYStatus err = SetUnitParameter(kShelfFilterParamGain, m_kind.defaultGain)) return err;
    const SonorelUnitRenderCallbackRecord callback{&AudioContextProcessorRender, this};
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput,
                                            0, &callback, sizeof callback))
        return err;
    if (VYStatus err = SonorelUnitInitialize(unit)) return err;
    SetFlags(kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorShelf::UninitializeProcessor() {
    SonorelUnit unit = SonorelUnitInstance();
    if (!HasFlags(kAudioContextProcessorInitialized) || !unit) return kErrNone;
    SonorelUnitUninitialize(unit);
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorShelf::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                               AudioContextElement* element, void* payload) {
    if (!SonorelUnitInstance()) return kErrNone;
    if (id != m_kind.cutoffID && id != m_kind.gainID)
        return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
    const SonorelUnitParameterID parameter =
        id == m_kind.cutoffID ? kShelfFilterParamCutoffFrequency : kShelfFilterParamGain;
    if (!payload && (flags & (kAudioContextMessageSet | kAudioContextMessageGet))) return kErrParam;
    if (flags & kAudioContextMessageSet)
        return SetUnitParameter(parameter, *static_cast<const Float32*>(payload));
    if (flags & kAudioContextMessageGet) return GetUnitParameter(parameter, static_cast<Float32*>(payload));
    return kErrNone;
}

// ---- Level processors -----------------------------------------------------------------------

AudioContextProcessorLevel::AudioContextProcessorLevel(AudioContextChannel* channel, UInt32 position,
                                                       const char* name)
    : AudioContextProcessor(name) {
    SetChannelAndPosition(channel, position);
}

VYStatus AudioContextProcessorLevel::ChooseTarget(bool askParentAlways) {
    if (HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    m_parentChannel = nullptr;
    m_forwardToParent = m_forwardToOwnMixer = false;
    AudioContextChannel* channel = Channel();
    if (!channel) return kErrNeededObjectMissing;
    AudioContextProcessor* head = channel->ProcessorAt(kAudioContextInputPosition);
    const bool ownMixer =
        head && AudioProcessorDescriptionsMatch(head->Description(), kAudioContextProcessorInputMixer);
    if (askParentAlways || !ownMixer) {
        AudioContextChannel* parent = nullptr;
        const VYStatus err = channel->GetParentChannel(&parent);
        m_parentChannel = err == kErrNone ? parent : nullptr;
    }
    if (ownMixer)
        m_forwardToOwnMixer = true;
    else if (m_parentChannel)
        m_forwardToParent = true;
    if (!m_forwardToOwnMixer && !m_forwardToParent) return kErrNeededObjectMissing;
    SetFlags(kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorLevel::ForwardParameter(Target target, UInt32 flags, UInt32 id, SInt64* time,
                                                      void* payload) {
    AudioContextChannel* channel = Channel();
    const UInt32 bus = channel ? channel->ParentInputBus() : 0;
    switch (target) {
        case Target::OwnMixerOutput: {
            if (!channel) return kErrNeededObjectMissing;
            AudioContextElement e{kAudioContextElementSize, kAudioContextInputPosition,
                                  kAudioContextScopeOutput, 0};
            return channel->ChannelParameterMessage(flags, id, time, &e, payload);
        }
        case Target::ParentInput: {
            if (!m_parentChannel) return kErrNeededObjectMissing;
            AudioContextElement e{kAudioContextElementSize, kAudioContextInputPosition,
                                  kAudioContextScopeInput, bus};
            return m_parentChannel->ChannelParameterMessage(flags, id, time, &e, payload);
        }
        case Target::ParentGlobal: {
            if (!m_parentChannel) return kErrNeededObjectMissing;
            AudioContextElement e{kAudioContextElementSize, kAudioContextInputPosition,
                                  kAudioContextScopeBoth, bus};
            return m_parentChannel->ChannelParameterMessage(flags, id, time, &e, payload);
        }
    }
    return kErrNeededObjectMissing;
}

VYStatus AudioContextProcessorLevel::ForwardProperty(Target target, UInt32 flags, UInt32 id, void* data) {
    AudioContextChannel* channel = Channel();
    const UInt32 bus = channel ? channel->ParentInputBus() : 0;
    AudioContextChannel* to = target == Target::OwnMixerOutput ? channel : m_parentChannel;
    if (!to) return kErrNeededObjectMissing;
    AudioContextElement e{kAudioContextElementSize, kAudioContextInputPosition,
                          target == Target::OwnMixerOutput ? kAudioContextScopeOutput
                          : target == Target::ParentInput  ? kAudioContextScopeInput
                                                           : kAudioContextScopeBoth,
                          target == Target::OwnMixerOutput ? 0 : bus};
    return to->ChannelPropertyMessage(flags, id, &e, data);
}

bool AudioContextProcessorLevel::MeteringTarget(const AudioContextElement* element, Target* target) const {
    const UInt32 scope = element ? element->scope : kAudioContextScopeOutput;
    if (scope == kAudioContextScopeBoth) {
        *target = Target::ParentGlobal;
        return m_parentChannel != nullptr;
    }
    if (scope == kAudioContextScopeInput && m_forwardToOwnMixer) {
        *target = Target::OwnMixerOutput;
        return Channel() != nullptr;
    }
    *target = Target::ParentInput;
    return m_parentChannel != nullptr;
}

VYStatus AudioContextProcessorVolume::InitializeProcessor() {
    return ChooseTarget(true);
}

VYStatus AudioContextProcessorVolume::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                                AudioContextElement* element, void* payload) {
    if (id == kAudioContextParameterVolume) {
        if (m_forwardToOwnMixer) return ForwardParameter(Target::OwnMixerOutput, flags, id, time, payload);
        if (m_forwardToParent) return ForwardParameter(Target::ParentInput, flags, id, time, payload);
        return kErrNone;
    }
    if (id == kAudioContextParameterFlush || id == kAudioContextParameterRampEvent)
        return ForwardParameter(Target::OwnMixerOutput, flags, id, time, payload);
    if (id == kAudioContextParameterVolumeAeap || id == kAudioContextParameterVolumeAeph) {
        Target target;
        if (!MeteringTarget(element, &target)) return kErrNeededObjectMissing;
        return ForwardParameter(target, flags, id, time, payload);
    }
    return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
}

VYStatus AudioContextProcessorVolume::ProcessorPropertyMessage(UInt32 flags, UInt32 id,
                                                               AudioContextElement* element, void* data) {
    if (id != kAudioContextPropertyMeter)
        return AudioContextProcessor::ProcessorPropertyMessage(flags, id, element, data);
    Target target;
    if (!MeteringTarget(element, &target)) return kErrNeededObjectMissing;
    ForwardProperty(target, flags, id, data);
    return kErrNone;
}

VYStatus AudioContextProcessorMute::InitializeProcessor() {
    return ChooseTarget(false);
}

VYStatus AudioContextProcessorMute::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                              AudioContextElement* element, void* payload) {
    if (id != kAudioContextParameterMute)
        return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
    if (m_forwardToParent) return ForwardParameter(Target::ParentInput, flags, id, time, payload);
    if (m_forwardToOwnMixer) return ForwardParameter(Target::OwnMixerOutput, flags, id, time, payload);
    return kErrNone;
}

VYStatus AudioContextProcessorMute::ProcessorPropertyMessage(UInt32 flags, UInt32 id,
                                                             AudioContextElement* element, void* data) {
    if (id != kAudioContextPropertyItvX)
        return AudioContextProcessor::ProcessorPropertyMessage(flags, id, element, data);
    if (!(flags & kAudioContextMessageSet) || !data) return kErrNone;
    const bool on = *static_cast<const UInt8*>(data) != 0;
    if (!on) {
        if (m_forwardToOwnMixer) m_forwardToParent = false;
        return kErrNone;
    }
    if (m_forwardToOwnMixer && !m_forwardToParent) {
        AudioContextChannel* parent = nullptr;
        if (VYStatus err = Channel()->GetParentChannel(&parent)) return err;
        m_parentChannel = parent;
        m_forwardToParent = true;
    }
    return kErrNone;
}

VYStatus AudioContextProcessorBalance::InitializeProcessor() {
    return ChooseTarget(false);
}

VYStatus AudioContextProcessorBalance::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                                 AudioContextElement* element,
                                                                 void* payload) {
    if (id != kAudioContextParameterBalanceA && id != kAudioContextParameterBalanceB)
        return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
    if (m_forwardToOwnMixer) return ForwardParameter(Target::OwnMixerOutput, flags, id, time, payload);
    if (m_forwardToParent) return ForwardParameter(Target::ParentInput, flags, id, time, payload);
    return kErrNone;
}

// ---- Equaliser --------------------------------------------------------------------------------

AudioContextProcessorMultibandEQ::AudioContextProcessorMultibandEQ(AudioContextChannel* channel,
                                                                   UInt32 position)
    : AudioContextProcessor("EQ") {
    SetChannelAndPosition(channel, position);
}

VYStatus AudioContextProcessorMultibandEQ::CreateProcessor() {
    return kErrUnimplemented;
}

VYStatus AudioContextProcessorMultibandEQ::DisposeProcessor() {
    SetFlags(0, kAudioContextProcessorCreated);
    return kErrNone;
}

VYStatus AudioContextProcessorMultibandEQ::InitializeProcessor() {
    return AudioContextProcessor::InitializeProcessor();
}

VYStatus AudioContextProcessorMultibandEQ::UninitializeProcessor() {
    if (SonorelUnit unit = SonorelUnitInstance()) {
        DisposeFastDispatch();
        SetAudioUnit(nullptr);
        CloseComponent(unit);
    }
    SetFlags(0, kAudioContextProcessorInitialized);
    return kErrNone;
}

VYStatus AudioContextProcessorMultibandEQ::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                                     AudioContextElement* element,
                                                                     void* payload) {
    if (!SonorelUnitInstance()) return kErrNone;
    return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
}
