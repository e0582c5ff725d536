// The audio context channel component: its selector table, registration and entry.
#include <array>

#include "render/audio/audio_context_base.h"
#include "render/audio/audio_context_channel.h"

namespace {

// Routes the component calls of an audio context to methods of AudioContextBase.
// AudioContextChannelEntry hands each call to the ComponentEntry template for AudioContextChannel;
// ComponentEntryDispatch answers capability queries itself and sends other calls on a live object
// through the selector table. The rows name base methods, but where AudioContextChannel overrides
// one (Initialize, Stop, Reset), the virtual call reaches the override. Start is the exception to
// a plain mapping: it goes to PublicStart, not to Start. ComponentMessage serves two selectors,
// the general message one and the private one.
constexpr SelectorEntry kAudioContextRows[] = {
    METHOD(ComponentDispatchMessage, &AudioContextBase::ComponentMessage),
    METHOD(AudioContextCreateChildContext, &AudioContextBase::CreateChildContext),
    METHOD(AudioContextDispose, &AudioContextBase::Dispose),
    METHOD(AudioContextInitialize, &AudioContextBase::Initialize),
    METHOD(AudioContextUninitialize, &AudioContextBase::Uninitialize),
    METHOD(AudioContextStart, &AudioContextBase::PublicStart),
    METHOD(AudioContextStop, &AudioContextBase::Stop),
    METHOD(AudioContextReset, &AudioContextBase::Reset),
    METHOD(AudioContextTask, &AudioContextBase::Task),
    METHOD(AudioContextFinishStopping, &AudioContextBase::FinishStoppingCall),
    METHOD(AudioContextProtectedReset, &AudioContextBase::ProtectedReset),
    METHOD(AudioContextDeferredStart, &AudioContextBase::DeferredStart),
    METHOD(AudioContextGetParentContextCount, &AudioContextBase::GetParentContextCount),
    METHOD(AudioContextGetParentContextWithIndex, &AudioContextBase::GetParentContextWithIndex),
    METHOD(AudioContextGetRootContextCount, &AudioContextBase::GetRootContextCount),
    METHOD(AudioContextGetRootContextWithIndex, &AudioContextBase::GetRootContextWithIndex),
    METHOD(AudioContextRetain, &AudioContextBase::Retain),
    METHOD(AudioContextRelease, &AudioContextBase::Release),
    METHOD(AudioContextAddProcessor, &AudioContextBase::AddProcessor),
    METHOD(AudioContextRemoveProcessor, &AudioContextBase::RemoveProcessor),
    METHOD(AudioContextGetProcessorCount, &AudioContextBase::GetProcessorCount),
    METHOD(AudioContextGetProcessorWithIndex, &AudioContextBase::GetProcessorWithIndex),
    METHOD(AudioContextSetSupplier, &AudioContextBase::SetSupplier),
    METHOD(AudioContextGetSupplier, &AudioContextBase::GetSupplier),
    METHOD(AudioContextSetFormat, &AudioContextBase::SetFormat),
    METHOD(AudioContextGetFormat, &AudioContextBase::GetFormat),
    METHOD(AudioContextPrivateInitializeContext, &AudioContextBase::PrivateInitializeContext),
    METHOD(AudioContextPrivateUninitializeContext, &AudioContextBase::PrivateUninitializeContext),
    METHOD(AudioContextPrivateGetChannel, &AudioContextBase::PrivateGetChannel),
    METHOD(AudioContextPrivateGetProcessor, &AudioContextBase::PrivateGetProcessor),
    METHOD(AudioContextPrivateRetain, &AudioContextBase::PrivateRetain),
    METHOD(AudioContextPrivateRelease, &AudioContextBase::PrivateRelease),
    METHOD(AudioContextPrivateComponentMessage, &AudioContextBase::ComponentMessage),
    METHOD(AudioContextPrivateChannelProperty, &AudioContextBase::PrivateChannelProperty),
};

// Ranges of 256: 0x00 (public calls), 0x20 (processors), 0x40 (suppliers and formats),
// 0x60 (private calls); those between are empty.
constexpr std::array<SelectorRange, 0x61> kAudioContextRanges = [] {
    // Value initialization leaves the ranges not named below empty. The index is the selector
    // divided by 256, so 0x60 is the highest one used and 0x61 entries are enough; a range above
    // that needs a larger array.
    std::array<SelectorRange, 0x61> ranges{};
    ranges[0x00] = {0x12};
    ranges[0x20] = {0x05};
    ranges[0x40] = {0x05};
    ranges[0x60] = {0x0A};
    return ranges;
}();
constexpr SelectorTable kAudioContextTable{kAudioContextRows, 16, kAudioContextRanges};

// What CanDo reports: the message selector, the public calls, the processor calls (one
// more than there are) and the supplier calls.
bool ReportedSelector(SInt16 selector) {
    // Narrower than the table: the format calls and the private calls are dispatched but not
    // reported here. The bounds are selector constants, so a call added inside a range is reported
    // without a change, one added outside it is not.
    return selector == kComponentDispatchMessageSelect ||
           (selector >= kAudioContextCreateChildContextSelect && selector <= kAudioContextReleaseSelect) ||
           (selector >= kAudioContextAddProcessorSelect &&
            selector <= kAudioContextGetProcessorWithIndexSelect + 1) ||
           selector == kAudioContextSetSupplierSelect || selector == kAudioContextGetSupplierSelect;
}

}  // namespace

// CanDo is answered before the object is looked at, so it works without an instance. Other
// selectors need the object, with Close as the one exception.
VYStatus AudioContextBase::ComponentEntryDispatch(ComponentParameters* params,
                                                         AudioContextBase* object) {
    if (!params) return kErrParam;
    if (params->what == kComponentCanDoSelect) {
        if (params->ParameterCount() < 1) return kErrParam;
        return ReportedSelector(FromComponentSlot<SInt16>(params->params[0])) ? 1 : kErrBadComponentSelector;
    }
    // A failed Open leaves no object; its Close has nothing to do.
    if (!object) return params->what == kComponentCloseSelect ? kErrNone : kErrParam;
    // By now params and object are both non-null, and CanDo never gets this far.
    return DispatchClassComponent(kAudioContextTable, params, object);
}

// The template argument fixes the class behind the component; the table itself knows only the
// base.
VYStatus AudioContextChannelEntry(ComponentParameters* params, void* storage) {
    return ComponentEntry<AudioContextChannel>(params, storage);
}

// constinit makes the compiler reject a registration that would need code at startup, so it is
// complete before any dynamic initializer runs.
constinit const ComponentRegistration kAudioContextChannelRegistration{
    .description = kAudioContextChannel,
    .entry = AudioContextChannelEntry,
    .name = "Audio Context Channel",
    .info = "Renders an audio context through its chain of processors",
    .version = kAudioContextVersion,
    .sourceFolder = "render/audio",
};
