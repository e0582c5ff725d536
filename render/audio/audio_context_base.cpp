// The audio context frame's base operations (see audio_context_base.h).
#include "render/audio/audio_context_base.h"

#include "host/audio/audio_context.h"

// Supplies the answers a context gives when its class overrides nothing, plus the adapters that
// reshape some selectors' arguments into calls on the virtual operations. Most operations succeed
// without reading or writing their arguments, while Start and Stop only flip the running bit in
// the shared state flags. Private initialization has to come before a deferred start can finish,
// because it stores the tree and token through which the root channel is found. The adapters call
// virtual operations, so a derived class's override receives the call.
std::atomic<SInt32> AudioContextBase::m_deferListenerNotifications{0};

AudioContextBase::AudioContextBase(ComponentInstance self) : ComponentBase(self) {}

// Clears before it sets, so a bit named in both masks ends up set. With flags 0x6, a clear of 0x4
// leaves 0x2. Each step is atomic by itself, but another thread can read the value between the
// two.
void AudioContextBase::SetStateFlags(UInt32 set, UInt32 clear) {
    if (clear) m_stateFlags.fetch_and(~clear);
    if (set) m_stateFlags.fetch_or(set);
}

VYStatus AudioContextBase::ComponentMessage(void*, UInt32) {
    return kErrNone;
}
VYStatus AudioContextBase::ChannelPropertyMessage(UInt32, UInt32, AudioContextElement*, void*) {
    return kErrNone;
}
VYStatus AudioContextBase::Initialize() {
    return kErrNone;
}
VYStatus AudioContextBase::Uninitialize() {
    return kErrNone;
}
VYStatus AudioContextBase::CreateChildContext(ComponentDescription*, ComponentInstance*) {
    return kErrNone;
}
VYStatus AudioContextBase::Dispose() {
    return kErrNone;
}
// Leaves both m_retainCount and the caller's count alone; counting is up to an override.
VYStatus AudioContextBase::Retain(SInt32*) {
    return kErrNone;
}
VYStatus AudioContextBase::Release(SInt32*) {
    return kErrNone;
}
VYStatus AudioContextBase::Task() {
    return kErrNone;
}
VYStatus AudioContextBase::GetParentContextCount(UInt32*) {
    return kErrUnimplemented;
}
VYStatus AudioContextBase::GetParentContextWithIndex(UInt32, ComponentInstance*) {
    return kErrUnimplemented;
}
VYStatus AudioContextBase::GetRootContextCount(UInt32*) {
    return kErrUnimplemented;
}
VYStatus AudioContextBase::GetRootContextWithIndex(UInt32, ComponentInstance*) {
    return kErrUnimplemented;
}
VYStatus AudioContextBase::Start(AudioContextCalibrationTimes*, SInt64*, UInt32) {
    SetStateFlags(kAudioContextStateRunning, 0);
    return kErrNone;
}
VYStatus AudioContextBase::Stop(SInt64*, UInt32) {
    SetStateFlags(0, kAudioContextStateRunning);
    return kErrNone;
}
VYStatus AudioContextBase::FinishStopping(UInt32) {
    return kErrNone;
}
VYStatus AudioContextBase::ProtectedReset(AudioContextCalibrationTimes*, UInt32) {
    return kErrNone;
}
VYStatus AudioContextBase::Reset(AudioContextCalibrationTimes*, UInt32) {
    return kErrNone;
}
VYStatus AudioContextBase::AddProcessor(UInt32, AudioProcessorDescription*) {
    return kErrNone;
}
VYStatus AudioContextBase::RemoveProcessor(UInt32, AudioProcessorDescription*) {
    return kErrNone;
}
// Reports success without writing the count, so a caller that may reach this version has to
// initialize its variable first.
VYStatus AudioContextBase::GetProcessorCount(UInt32*) {
    return kErrNone;
}
VYStatus AudioContextBase::GetProcessorWithIndex(UInt32, void**) {
    return kErrNone;
}
VYStatus AudioContextBase::SetSupplier(AudioContextElement*, AudioContextSupplier*) {
    return kErrNone;
}
VYStatus AudioContextBase::GetSupplier(AudioContextElement*, AudioContextSupplier**) {
    return kErrNone;
}
VYStatus AudioContextBase::SetFormat(AudioContextElement*, AudioStreamBasicDescription*) {
    return kErrNone;
}
VYStatus AudioContextBase::GetFormat(AudioContextElement*, AudioStreamBasicDescription*) {
    return kErrNone;
}
VYStatus AudioContextBase::SetLayout(AudioContextElement*, AudioChannelLayout*) {
    return kErrNone;
}
VYStatus AudioContextBase::GetLayout(AudioContextElement*, AudioChannelLayout**) {
    return kErrNone;
}

VYStatus AudioContextBase::PrivateInitializeContext(ComponentDescription* description, void* token) {
    // Looked up before anything else is stored: when the instance has no tree, the description and
    // token keep their earlier values.
    m_contextTree = AudioContextTree::OfInstance(GetComponentInstance());
    if (!m_contextTree) return kErrStateForbids;
    // A null description is allowed and leaves the stored one as it was.
    if (description) m_description = *description;
    m_contextToken = token;
    return kErrNone;
}

VYStatus AudioContextBase::PrivateUninitializeContext() {
    // The tree and token stay set, since the channel's destructor still needs both to take the
    // context out of the tree.
    m_description = {};
    return kErrNone;
}
VYStatus AudioContextBase::PrivateGetProcessor(AudioContextElement*, void**) {
    return kErrNone;
}
VYStatus AudioContextBase::PrivateGetChannel(void**) {
    return kErrNone;
}
VYStatus AudioContextBase::PrivateRetain(AudioContextElement*, SInt32*) {
    return kErrNone;
}
VYStatus AudioContextBase::PrivateRelease(AudioContextElement*, SInt32*) {
    return kErrNone;
}

VYStatus AudioContextBase::PublicStart(AudioContextCalibrationTimes* mustBeNull, UInt32 flags) {
    if (mustBeNull) return kErrParam;
    return Start(nullptr, nullptr, flags);
}

VYStatus AudioContextBase::FinishStoppingCall(void*, UInt32 flags) {
    return FinishStopping(flags);
}

VYStatus AudioContextBase::DeferredStart(AudioContextCalibrationTimes* calibration, SInt64* time,
                                         UInt32 flags) {
    // The counter is lowered however the start ends.
    struct Deferring {
        // A count rather than a flag lets starts overlap: with two in progress it stands at 2, and
        // the first to end leaves 1, so notifications stay deferred.
        Deferring() { m_deferListenerNotifications.fetch_add(1); }
        ~Deferring() { m_deferListenerNotifications.fetch_sub(1); }
    };
    {
        // The inner block ends this object's life before the root's Task runs below, so this start
        // no longer counts as deferring by then.
        Deferring deferring;
        Start(calibration, time, flags);
    }
    if (!m_contextTree) return kErrNeededObjectMissing;
    void* root = nullptr;
    if (VYStatus err = m_contextTree->CallRelated(m_contextToken, kAudioContextPrivateGetChannelSelect,
                                                  kAudioContextRelationRoot, &root))
        return err;
    // The call can succeed with no channel written, as the base PrivateGetChannel does, so the
    // pointer is checked as well as the status.
    if (!root) return kErrParam;
    // The opaque value must have come from an AudioContextBase pointer, as AsOpaque makes it: with
    // several base classes, a pointer to another base could hold a different address.
    FromOpaque(root)->Task();
    return kErrNone;
}

VYStatus AudioContextBase::PrivateChannelProperty(AudioContextChannelPropertyRecord* record) {
    if (!record) return kErrParam;
    return ChannelPropertyMessage(record->flags, record->propertyID, record->element, record->data);
}
