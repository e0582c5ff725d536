// The audio context frame's base operations (see audio_context_base.h).
#include "render/audio/audio_context_base.h"

#include "host/audio/audio_context.h"

std::atomic<SInt32> AudioContextBase::m_deferListenerNotifications{0};

AudioContextBase::AudioContextBase(ComponentInstance self) : ComponentBase(self) {}

void AudioContextBase::SetStateFlags(UInt32 set, UInt32 clear) {
    if (clear) m_stateFlags.fetch_and(~clear);
    if (set) m_stateFlags.fetch_or(set);
}

OSStatus AudioContextBase::ComponentMessage(void*, UInt32) {
    return noErr;
}
OSStatus AudioContextBase::ChannelPropertyMessage(UInt32, UInt32, AudioContextElement*, void*) {
    return noErr;
}
OSStatus AudioContextBase::Initialize() {
    return noErr;
}
OSStatus AudioContextBase::Uninitialize() {
    return noErr;
}
OSStatus AudioContextBase::CreateChildContext(ComponentDescription*, ComponentInstance*) {
    return noErr;
}
OSStatus AudioContextBase::Dispose() {
    return noErr;
}
OSStatus AudioContextBase::Retain(SInt32*) {
    return noErr;
}
OSStatus AudioContextBase::Release(SInt32*) {
    return noErr;
}
OSStatus AudioContextBase::Task() {
    return noErr;
}
OSStatus AudioContextBase::GetParentContextCount(UInt32*) {
    return kErrUnimplemented;
}
OSStatus AudioContextBase::GetParentContextWithIndex(UInt32, ComponentInstance*) {
    return kErrUnimplemented;
}
OSStatus AudioContextBase::GetRootContextCount(UInt32*) {
    return kErrUnimplemented;
}
OSStatus AudioContextBase::GetRootContextWithIndex(UInt32, ComponentInstance*) {
    return kErrUnimplemented;
}
OSStatus AudioContextBase::Start(AudioContextCalibrationTimes*, SInt64*, UInt32) {
    SetStateFlags(kAudioContextStateRunning, 0);
    return noErr;
}
OSStatus AudioContextBase::Stop(SInt64*, UInt32) {
    SetStateFlags(0, kAudioContextStateRunning);
    return noErr;
}
OSStatus AudioContextBase::FinishStopping(UInt32) {
    return noErr;
}
OSStatus AudioContextBase::ProtectedReset(AudioContextCalibrationTimes*, UInt32) {
    return noErr;
}
OSStatus AudioContextBase::Reset(AudioContextCalibrationTimes*, UInt32) {
    return noErr;
}
OSStatus AudioContextBase::AddProcessor(UInt32, AudioProcessorDescription*) {
    return noErr;
}
OSStatus AudioContextBase::RemoveProcessor(UInt32, AudioProcessorDescription*) {
    return noErr;
}
OSStatus AudioContextBase::GetProcessorCount(UInt32*) {
    return noErr;
}
OSStatus AudioContextBase::GetProcessorWithIndex(UInt32, void**) {
    return noErr;
}
OSStatus AudioContextBase::SetSupplier(AudioContextElement*, AudioContextSupplier*) {
    return noErr;
}
OSStatus AudioContextBase::GetSupplier(AudioContextElement*, AudioContextSupplier**) {
    return noErr;
}
OSStatus AudioContextBase::SetFormat(AudioContextElement*, AudioStreamBasicDescription*) {
    return noErr;
}
OSStatus AudioContextBase::GetFormat(AudioContextElement*, AudioStreamBasicDescription*) {
    return noErr;
}
OSStatus AudioContextBase::SetLayout(AudioContextElement*, AudioChannelLayout*) {
    return noErr;
}
OSStatus AudioContextBase::GetLayout(AudioContextElement*, AudioChannelLayout**) {
    return noErr;
}

OSStatus AudioContextBase::PrivateInitializeContext(ComponentDescription* description, void* token) {
    m_contextTree = AudioContextTree::OfInstance(GetComponentInstance());
    if (!m_contextTree) return kErrStateForbids;
    if (description) m_description = *description;
    m_contextToken = token;
    return noErr;
}

OSStatus AudioContextBase::PrivateUninitializeContext() {
    m_description = {};
    return noErr;
}
OSStatus AudioContextBase::PrivateGetProcessor(AudioContextElement*, void**) {
    return noErr;
}
OSStatus AudioContextBase::PrivateGetChannel(void**) {
    return noErr;
}
OSStatus AudioContextBase::PrivateRetain(AudioContextElement*, SInt32*) {
    return noErr;
}
OSStatus AudioContextBase::PrivateRelease(AudioContextElement*, SInt32*) {
    return noErr;
}

OSStatus AudioContextBase::PublicStart(AudioContextCalibrationTimes* mustBeNull, UInt32 flags) {
    if (mustBeNull) return kErrParam;
    return Start(nullptr, nullptr, flags);
}

OSStatus AudioContextBase::FinishStoppingCall(void*, UInt32 flags) {
    return FinishStopping(flags);
}

OSStatus AudioContextBase::DeferredStart(AudioContextCalibrationTimes* calibration, SInt64* time,
                                         UInt32 flags) {
    // The counter is lowered however the start ends.
    struct Deferring {
        Deferring() { m_deferListenerNotifications.fetch_add(1); }
        ~Deferring() { m_deferListenerNotifications.fetch_sub(1); }
    };
    {
        Deferring deferring;
        Start(calibration, time, flags);
    }
    if (!m_contextTree) return kErrNeededObjectMissing;
    void* root = nullptr;
    if (OSStatus err = m_contextTree->CallRelated(m_contextToken, kAudioContextPrivateGetChannelSelect,
                                                  kAudioContextRelationRoot, &root))
        return err;
    if (!root) return kErrParam;
    FromOpaque(root)->Task();
    return noErr;
}

OSStatus AudioContextBase::PrivateChannelProperty(AudioContextChannelPropertyRecord* record) {
    if (!record) return kErrParam;
    return ChannelPropertyMessage(record->flags, record->propertyID, record->element, record->data);
}
