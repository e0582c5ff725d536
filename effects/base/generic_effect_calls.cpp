// The base effect component: open and close, the small selectors and the parameter description.
#include <cstring>

#include "effects/base/generic_effect_routines.h"
#include "effects/base/parameter_resource.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_events.h"
#include "effects/framework/effect_kit.h"
#include "host/components/component_kit.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

VYStatus GEOpen(GE*, ComponentInstance self) {
    GE* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    g->propertyComponent = nullptr;
    g->propertyClass = FourCC("fxfx");
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base))
        return err;
    CallComponentTarget(g->base, self);
    return kErrNone;
}

void GEDisposeSlot(GenericEffectSlot* slot) {
    if (slot->records == nullptr) return;
    const Size count = GetPtrSize(reinterpret_cast<Ptr>(slot->records)) / static_cast<Size>(sizeof(EffectSourceRecord));
    for (Size i = 0; i < count; ++i) {
        DisposeHandle(slot->records[i].srcDesc);
        slot->records[i].srcDesc = nullptr;
    }
    DisposePtr(reinterpret_cast<Ptr>(slot->records));
    slot->records = nullptr;
}

VYStatus GEClose(GE* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    CloseComponent(g->base);
    g->base = nullptr;
    for (GenericEffectSlot& slot : g->slots)
        GEDisposeSlot(&slot);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus GEVersion(GE*) {
    return static_cast<VYStatus>(kGenericEffectVersion);
}

VYStatus GETarget(GE* g, ComponentInstance target) {
    g->target = target != nullptr ? target : g->self;
    if (g->base != nullptr) CallComponentTarget(g->base, g->target);
    return kErrNone;
}

// The effect's parameters are offered as component properties only once the parameter dialog has named a
// property component, which no dialog can do yet.
VYStatus GEGetPropertyInfo(GE* g, ComponentPropertyClass, ComponentPropertyID, ComponentValueType*, ByteCount*,
                           UInt32*) {
    if (g->propertyComponent == nullptr) return kErrEffectNotImplemented;
    return kErrPropertyNotSupported;
}

VYStatus GEBusy(GE* g, ImageSequence seq) {
    return g->base != nullptr ? ImageCodecBusy(g->base, seq) : 0;
}

VYStatus GEGetCompressedImageSize(GE*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, int32_t* size) {
    if (size == nullptr) return kErrParam;
    *size = 0;
    return kErrNone;
}

VYStatus GESetTimeBase(GE* g, TimeBase base) {
    g->timeBase = base;
    return kErrNone;
}

VYStatus GESourceChanged(GE* g, uint32_t major, uint32_t, CDSequenceDataSourcePtr list, int32_t* flags) {
    g->expectedSeed = major;
    g->sourceDataList = list;
    if (flags != nullptr) *flags = 0;
    return kErrNone;
}

VYStatus GEGetParameterListHandle(GE* g, Handle* description) {
    if (description == nullptr) return kErrParam;
    *description = nullptr;
    if (g->parameterOverride != nullptr) return VYrHandToHand(g->parameterOverride, description);
    Component found = GetComponentOfInstance(g->target);
    if (found == nullptr) return kErrParam;
    return GetComponentPublicResource(found, kVYEffectParameterResourceType, kVYEffectParameterResourceID, description);
}

VYStatus GEGetParameterList(GE* g, VYAtomContainer* description) {
    if (description == nullptr) return kErrParam;
    *description = nullptr;
    Handle resource = nullptr;
    if (VYStatus err = ImageCodecGetParameterListHandle(g->target, &resource)) return err;
    if (resource == nullptr) return kErrResNotFound;
    HLock(resource);
    const VYStatus err = ConvertParameterResource(reinterpret_cast<const uint8_t*>(*resource),
                                                  static_cast<size_t>(GetHandleSize(resource)), description);
    HUnlock(resource);
    DisposeHandle(resource);
    return err;
}

// The standard parameter dialog: built, driven and dismissed by the dialog's own routines.
static VYParamDialogOwner DialogOwner(const GE* g) {
    return VYParamDialogOwner{g->self, g->target, g->propertyComponent, g->propertyClass};
}
VYStatus GECreateDialog(GE* g, VYAtomContainer description, VYAtomContainer values, uint32_t options,
                        DialogRef existing, int16_t userItem, VYParameterDialog* created) {
    return GenericEffectCreateStandardParameterDialog(DialogOwner(g), description, values, options, existing,
                                                      userItem, created);
}
static VYParamDialogBase DialogBase(GE* g) {
    return VYParamDialogBase{g->self, g->target, &g->parameterOverride, &g->propertyComponent, &g->propertyClass};
}
VYStatus GEIsDialogEvent(GE* g, EventRecord* event, VYParameterDialog dialog) {
    return GenericEffectIsStandardParameterDialogEvent(DialogBase(g), event, dialog);
}
VYStatus GEDismissDialog(GE* g, VYParameterDialog dialog) {
    return GenericEffectDismissStandardParameterDialog(DialogOwner(g), dialog);
}
VYStatus GEDialogDoAction(GE* g, VYParameterDialog dialog, int32_t action, void* parameter) {
    return GenericEffectStandardParameterDialogDoAction(DialogBase(g), dialog, action, parameter);
}

VYStatus GEValidateParameters(GE*, VYAtomContainer, int32_t, StringPtr errorText) {
    if (errorText != nullptr) errorText[0] = 0;
    return kErrNone;
}

VYStatus GEQueueStarting(GE*) {
    return kErrNone;
}
VYStatus GEQueueStopping(GE*) {
    return kErrNone;
}

VYStatus GEEffectBegin(GE*, CodecDecompressParams*, EffectFrameRecord*) {
    return kErrEffectNotImplemented;
}
VYStatus GEEffectRenderFrame(GE*, EffectFrameRecord*) {
    return kErrEffectNotImplemented;
}
