// The tone and level processors (see tone_level_processors.h).
#include "render/audio/tone_level_processors.h"

#include "render/audio/audio_context_channel.h"

// ---- Shelves ---------------------------------------------------------------------------

const AudioContextProcessorShelf::Kind AudioContextProcessorBass::kKind = {"Bass",
                                                                           kAudioUnitSubTypeLowShelfFilter,
                                                                           kAudioContextParameterBassCutoff,
                                                                           kAudioContextParameterBassGain,
                                                                           330.0f,
                                                                           0.0f};
const AudioContextProcessorShelf::Kind AudioContextProcessorTreble::kKind = {
    "Treble",
    kAudioUnitSubTypeHighShelfFilter,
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

OSStatus AudioContextProcessorShelf::CreateProcessor() {
    if (HasFlags(kAudioContextProcessorCreated)) return noErr;
    const ComponentDescription d{kAudioUnitTypeEffect, m_kind.subType, kVistrelManufacturer, 0, 0};
    Component c = FindNextComponent(nullptr, &d);
    if (!c) return kErrNeededObjectMissing;
    AudioUnit unit = nullptr;
    if (OSErr err = OpenAComponent(c, &unit)) return err;
    SetAudioUnit(unit);
    InitializeFastDispatch();
    SetFlags(kAudioContextShelfFlags);
    return noErr;
}

OSStatus AudioContextProcessorShelf::DisposeProcessor() {
    AudioUnit unit = AudioUnitInstance();
    if (!HasFlags(kAudioContextProcessorCreated) || !unit) return noErr;
    DisposeFastDispatch();
    SetAudioUnit(nullptr);
    CloseComponent(unit);
    SetFlags(0, kAudioContextProcessorCreated);
    return noErr;
}

OSStatus AudioContextProcessorShelf::InitializeProcessor() {
    if (HasFlags(kAudioContextProcessorInitialized)) return noErr;
    AudioUnit unit = AudioUnitInstance();
    if (!unit) return kErrParam;
    if (!Channel()) return kErrNeededObjectMissing;
    AudioStreamBasicDescription format{};
    if (OSStatus err = Channel()->GetFormat(nullptr, &format)) return err;
    if (OSStatus err = AudioUnitSetProperty(unit, kAudioUnitPropertyStreamFormat, kAudioUnitScopeInput, 0,
                                            &format, sizeof format))
        return err;
    if (OSStatus err = AudioUnitSetProperty(unit, kAudioUnitPropertyStreamFormat, kAudioUnitScopeOutput, 0,
                                            &format, sizeof format))
        return err;
    if (OSStatus err = SetUnitParameter(kShelfFilterParamCutoffFrequency, m_kind.defaultCutoff)) return err;
    if (OSStatus err = SetUnitParameter(kShelfFilterParamGain, m_kind.defaultGain)) return err;
    const AudioUnitRenderCallbackRecord callback{&AudioContextProcessorRender, this};
    if (OSStatus err = AudioUnitSetProperty(unit, kAudioUnitPropertySetRenderCallback, kAudioUnitScopeInput,
                                            0, &callback, sizeof callback))
        return err;
    if (OSStatus err = AudioUnitInitialize(unit)) return err;
    SetFlags(kAudioContextProcessorInitialized);
    return noErr;
}

OSStatus AudioContextProcessorShelf::UninitializeProcessor() {
    AudioUnit unit = AudioUnitInstance();
    if (!HasFlags(kAudioContextProcessorInitialized) || !unit) return noErr;
    AudioUnitUninitialize(unit);
    SetFlags(0, kAudioContextProcessorInitialized);
    return noErr;
}

OSStatus AudioContextProcessorShelf::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                               AudioContextElement* element, void* payload) {
    if (!AudioUnitInstance()) return noErr;
    if (id != m_kind.cutoffID && id != m_kind.gainID)
        return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
    const AudioUnitParameterID parameter =
        id == m_kind.cutoffID ? kShelfFilterParamCutoffFrequency : kShelfFilterParamGain;
    if (!payload && (flags & (kAudioContextMessageSet | kAudioContextMessageGet))) return kErrParam;
    if (flags & kAudioContextMessageSet)
        return SetUnitParameter(parameter, *static_cast<const Float32*>(payload));
    if (flags & kAudioContextMessageGet) return GetUnitParameter(parameter, static_cast<Float32*>(payload));
    return noErr;
}

// ---- Level processors -----------------------------------------------------------------------

AudioContextProcessorLevel::AudioContextProcessorLevel(AudioContextChannel* channel, UInt32 position,
                                                       const char* name)
    : AudioContextProcessor(name) {
    SetChannelAndPosition(channel, position);
}

OSStatus AudioContextProcessorLevel::ChooseTarget(bool askParentAlways) {
    if (HasFlags(kAudioContextProcessorInitialized)) return noErr;
    m_parentChannel = nullptr;
    m_forwardToParent = m_forwardToOwnMixer = false;
    AudioContextChannel* channel = Channel();
    if (!channel) return kErrNeededObjectMissing;
    AudioContextProcessor* head = channel->ProcessorAt(kAudioContextInputPosition);
    const bool ownMixer =
        head && AudioProcessorDescriptionsMatch(head->Description(), kAudioContextProcessorInputMixer);
    if (askParentAlways || !ownMixer) {
        AudioContextChannel* parent = nullptr;
        const OSStatus err = channel->GetParentChannel(&parent);
        m_parentChannel = err == noErr ? parent : nullptr;
    }
    if (ownMixer)
        m_forwardToOwnMixer = true;
    else if (m_parentChannel)
        m_forwardToParent = true;
    if (!m_forwardToOwnMixer && !m_forwardToParent) return kErrNeededObjectMissing;
    SetFlags(kAudioContextProcessorInitialized);
    return noErr;
}

OSStatus AudioContextProcessorLevel::ForwardParameter(Target target, UInt32 flags, UInt32 id, SInt64* time,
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

OSStatus AudioContextProcessorLevel::ForwardProperty(Target target, UInt32 flags, UInt32 id, void* data) {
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

OSStatus AudioContextProcessorVolume::InitializeProcessor() {
    return ChooseTarget(true);
}

OSStatus AudioContextProcessorVolume::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                                AudioContextElement* element, void* payload) {
    if (id == kAudioContextParameterVolume) {
        if (m_forwardToOwnMixer) return ForwardParameter(Target::OwnMixerOutput, flags, id, time, payload);
        if (m_forwardToParent) return ForwardParameter(Target::ParentInput, flags, id, time, payload);
        return noErr;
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

OSStatus AudioContextProcessorVolume::ProcessorPropertyMessage(UInt32 flags, UInt32 id,
                                                               AudioContextElement* element, void* data) {
    if (id != kAudioContextPropertyMeter)
        return AudioContextProcessor::ProcessorPropertyMessage(flags, id, element, data);
    Target target;
    if (!MeteringTarget(element, &target)) return kErrNeededObjectMissing;
    ForwardProperty(target, flags, id, data);
    return noErr;
}

OSStatus AudioContextProcessorMute::InitializeProcessor() {
    return ChooseTarget(false);
}

OSStatus AudioContextProcessorMute::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                              AudioContextElement* element, void* payload) {
    if (id != kAudioContextParameterMute)
        return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
    if (m_forwardToParent) return ForwardParameter(Target::ParentInput, flags, id, time, payload);
    if (m_forwardToOwnMixer) return ForwardParameter(Target::OwnMixerOutput, flags, id, time, payload);
    return noErr;
}

OSStatus AudioContextProcessorMute::ProcessorPropertyMessage(UInt32 flags, UInt32 id,
                                                             AudioContextElement* element, void* data) {
    if (id != kAudioContextPropertyItvX)
        return AudioContextProcessor::ProcessorPropertyMessage(flags, id, element, data);
    if (!(flags & kAudioContextMessageSet) || !data) return noErr;
    const bool on = *static_cast<const UInt8*>(data) != 0;
    if (!on) {
        if (m_forwardToOwnMixer) m_forwardToParent = false;
        return noErr;
    }
    if (m_forwardToOwnMixer && !m_forwardToParent) {
        AudioContextChannel* parent = nullptr;
        if (OSStatus err = Channel()->GetParentChannel(&parent)) return err;
        m_parentChannel = parent;
        m_forwardToParent = true;
    }
    return noErr;
}

OSStatus AudioContextProcessorBalance::InitializeProcessor() {
    return ChooseTarget(false);
}

OSStatus AudioContextProcessorBalance::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                                 AudioContextElement* element,
                                                                 void* payload) {
    if (id != kAudioContextParameterBalanceA && id != kAudioContextParameterBalanceB)
        return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
    if (m_forwardToOwnMixer) return ForwardParameter(Target::OwnMixerOutput, flags, id, time, payload);
    if (m_forwardToParent) return ForwardParameter(Target::ParentInput, flags, id, time, payload);
    return noErr;
}

// ---- Equaliser --------------------------------------------------------------------------------

AudioContextProcessorMultibandEQ::AudioContextProcessorMultibandEQ(AudioContextChannel* channel,
                                                                   UInt32 position)
    : AudioContextProcessor("EQ") {
    SetChannelAndPosition(channel, position);
}

OSStatus AudioContextProcessorMultibandEQ::CreateProcessor() {
    return kErrUnimplemented;
}

OSStatus AudioContextProcessorMultibandEQ::DisposeProcessor() {
    SetFlags(0, kAudioContextProcessorCreated);
    return noErr;
}

OSStatus AudioContextProcessorMultibandEQ::InitializeProcessor() {
    return AudioContextProcessor::InitializeProcessor();
}

OSStatus AudioContextProcessorMultibandEQ::UninitializeProcessor() {
    if (AudioUnit unit = AudioUnitInstance()) {
        DisposeFastDispatch();
        SetAudioUnit(nullptr);
        CloseComponent(unit);
    }
    SetFlags(0, kAudioContextProcessorInitialized);
    return noErr;
}

OSStatus AudioContextProcessorMultibandEQ::ProcessorParameterMessage(UInt32 flags, UInt32 id, SInt64* time,
                                                                     AudioContextElement* element,
                                                                     void* payload) {
    if (!AudioUnitInstance()) return noErr;
    return AudioContextProcessor::ProcessorParameterMessage(flags, id, time, element, payload);
}
