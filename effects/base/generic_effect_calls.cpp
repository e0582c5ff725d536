// The base effect component: open and close, the small selectors and the parameter description.
#include <cstring>

#include "effects/base/generic_effect_routines.h"
#include "effects/base/parameter_resource.h"
#include "effects/dialog/parameter_dialog.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_events.h"
#include "effects/dialog/walk_info_atoms.h"
#include "effects/framework/effect_kit.h"
#include "host/components/component_kit.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

// Target starts out equal to self, and GETarget changes it later. The base instance is told to
// target self, so calls it makes through its target arrive at this component.
VYStatus GEOpen(GE*, ComponentInstance self) {
    GE* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    // While this stays null, GEGetPropertyInfo answers kErrEffectNotImplemented. The dialog
    // routines can set it through the address that DialogBase hands them.
    g->propertyComponent = nullptr;
    g->propertyClass = FourCC("fxfx");
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base))
        return err;
    CallComponentTarget(g->base, self);
    return kErrNone;
}

// Clears the pointer after freeing, so a second call on the same slot returns at once.
void GEDisposeSlot(GenericEffectSlot* slot) {
    if (slot->records == nullptr) return;
    // The number of records comes from the size of the memory block, so records must point to the
    // start of a pointer block that holds whole records. A block of 3 * sizeof(EffectSourceRecord)
    // bytes gives 3.
    const Size count = GetPtrSize(reinterpret_cast<Ptr>(slot->records)) / static_cast<Size>(sizeof(EffectSourceRecord));
    for (Size i = 0; i < count; ++i) {
        // The handles go first, because the array that holds them is freed after the loop.
        DisposeHandle(slot->records[i].srcDesc);
        slot->records[i].srcDesc = nullptr;
    }
    DisposePtr(reinterpret_cast<Ptr>(slot->records));
    slot->records = nullptr;
}

// A null g means there is nothing to release and counts as success. The globals go last, since the
// base instance and the slots are reached through them.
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

// A null target puts the component back to targeting itself. The base is told the same target, so
// both send their calls to one place.
VYStatus GETarget(GE* g, ComponentInstance target) {
    g->target = target != nullptr ? target : g->self;
    if (g->base != nullptr) CallComponentTarget(g->base, g->target);
    return kErrNone;
}

namespace {

// The search of GetComponentPropertyInfo: the property asked for, and its type and size once found.
struct PropertySearch {
    // Class assumed for an item that names none of its own.
    OSType baseClass;
    ComponentPropertyClass wantClass;
    ComponentPropertyID wantID;
    // Type and size are filled in only when MatchProperty returns 1.
    ComponentValueType type;
    ByteCount size;
};

// Called for each item of the walk. It returns kErrNone for an item that doesn't match and 1 for
// the one wanted. An item that can't be read counts as no match, so it doesn't turn the search
// into an error.
VYStatus MatchProperty(DialogRef, VYAtomContainer, VYAtomContainer d, VYAtom parent, VYAtom, VYAtomID itemID,
                       void* context) {
    auto* s = static_cast<PropertySearch*>(context);
    VYParamItem item{};
    VYParamItemType type{};
    if (VYFindParamItem(d, parent, itemID, &item) != kErrNone || VYReadParamItemType(d, item, &type) != kErrNone)
        return kErrNone;
    VYParamProperty prop{};
    const bool has = item.propertyAtom && VYReadParamProperty(d, item, &prop) == kErrNone;
    // A property class of 0 falls back to the base class, while a property ID is taken as it
    // stands, even 0. An item without a readable property goes by its value type: with base class
    // 'fxfx' it is found by asking for class 'fxfx' and that value type as the ID.
    const OSType cls = has && prop.propertyClass ? prop.propertyClass : s->baseClass;
    const OSType id = has ? prop.propertyID : type.valueType;
    if (cls != s->wantClass || id != s->wantID || !item.dataAtom) return kErrNone;
    OSType dataType = 0;
    VYReadParamDataType(d, item, &dataType);
    // The size is that of the value handed over, not of the atom. A colour is three 16-bit parts,
    // so 6 bytes. Enumerations and booleans are both offered as 4-byte longs. A Pascal string is a
    // length byte and up to 255 characters, so 256.
    switch (dataType) {
        case kVYParamDataDouble: s->type = FourCC("doub"), s->size = 8; break;
        case kVYParamDataFixed: s->type = FourCC("fixd"), s->size = 4; break;
        case kVYParamDataColour: s->type = FourCC("cRGB"), s->size = 6; break;
        case kVYParamDataLong:
        case kVYParamDataEnum:
        case kVYParamDataBool: s->type = FourCC("long"), s->size = 4; break;
        case kVYParamDataImage: s->type = FourCC("pict"), s->size = 4; break;
        case kVYParamDataText: s->type = FourCC("pstr"), s->size = 256; break;
        default: return kErrNone;  // no property of this data type
    }
    return 1;
}

}  // namespace

// The effect's parameters are offered as component properties once the parameter dialog has named a
// property component (action 41).
VYStatus GEGetPropertyInfo(GE* g, ComponentPropertyClass propertyClass, ComponentPropertyID propertyID,
                           ComponentValueType* type, ByteCount* size, UInt32* flags) {
    if (g->propertyComponent == nullptr) return kErrEffectNotImplemented;
    VYAtomContainer d = nullptr;
    // Asked through the target, so a component that has taken over as target can supply its own
    // list. The container belongs to this routine and is disposed of before the result of the walk
    // is looked at.
    if (VYStatus err = ImageCodecGetParameterList(g->target, &d)) return err;
    PropertySearch s{g->propertyClass, propertyClass, propertyID, 0, 0};
    const VYStatus walked = WalkInfoAtoms(nullptr, nullptr, d, kParentAtomIsContainer, MatchProperty, &s);
    VYDisposeAtomContainer(d);
    // A walk that ends with 0 met no match and becomes kErrPropertyNotSupported. A negative result
    // is a real error and is passed on.
    if (walked != 1) return walked < 0 ? walked : kErrPropertyNotSupported;
    // Each output is optional, so a caller may ask for the size alone.
    if (type) *type = s.type;
    if (size) *size = s.size;
    if (flags) *flags = kVYParamPropertyFlags;
    return kErrNone;
}

// Without a base instance the answer is 0.
VYStatus GEBusy(GE* g, ImageSequence seq) {
    return g->base != nullptr ? ImageCodecBusy(g->base, seq) : 0;
}

// Reports a size of 0 as a success, whatever the image description says.
VYStatus GEGetCompressedImageSize(GE*, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*, int32_t* size) {
    if (size == nullptr) return kErrParam;
    *size = 0;
    return kErrNone;
}

VYStatus GESetTimeBase(GE* g, TimeBase base) {
    g->timeBase = base;
    return kErrNone;
}

// Keeps the major seed and the list pointer for later. The list itself isn't copied, so it stays
// the caller's, and the minor seed is ignored.
VYStatus GESourceChanged(GE* g, uint32_t major, uint32_t, CDSequenceDataSourcePtr list, int32_t* flags) {
    g->expectedSeed = major;
    g->sourceDataList = list;
    if (flags != nullptr) *flags = 0;
    return kErrNone;
}

VYStatus GEGetParameterListHandle(GE* g, Handle* description) {
    if (description == nullptr) return kErrParam;
    *description = nullptr;
    // The override is duplicated because the caller owns the handle it gets: GEGetParameterList
    // disposes of it, which would otherwise destroy the override kept in the globals.
    if (g->parameterOverride != nullptr) return VYrHandToHand(g->parameterOverride, description);
    // The resource is looked up in the target's component, which need not be this one.
    Component found = GetComponentOfInstance(g->target);
    if (found == nullptr) return kErrParam;
    return GetComponentPublicResource(found, kVYEffectParameterResourceType, kVYEffectParameterResourceID, description);
}

VYStatus GEGetParameterList(GE* g, VYAtomContainer* description) {
    if (description == nullptr) return kErrParam;
    *description = nullptr;
    Handle resource = nullptr;
    // Goes through the target rather than calling GEGetParameterListHandle directly, so a target
    // that answers this call itself decides which description is used.
    if (VYStatus err = ImageCodecGetParameterListHandle(g->target, &resource)) return err;
    if (resource == nullptr) return kErrResNotFound;
    // The converter keeps raw pointers into the handle while it allocates atoms, so the block must
    // not move until it has returned.
    HLock(resource);
    const VYStatus err = ConvertParameterResource(reinterpret_cast<const uint8_t*>(*resource),
                                                  static_cast<size_t>(GetHandleSize(resource)), description);
    HUnlock(resource);
    DisposeHandle(resource);
    // The conversion's status is returned only after the handle is gone, so success and failure
    // clean up alike.
    return err;
}

// The standard parameter dialog: built, driven and dismissed by the dialog's own routines.
static VYParamDialogOwner DialogOwner(const GE* g) {
    // Passes the property component and class by value, so the create and dismiss routines can't
    // change them in the globals.
    return VYParamDialogOwner{g->self, g->target, g->propertyComponent, g->propertyClass};
}
VYStatus GECreateDialog(GE* g, VYAtomContainer description, VYAtomContainer values, uint32_t options,
                        DialogRef existing, int16_t userItem, VYParameterDialog* created) {
    return GenericEffectCreateStandardParameterDialog(DialogOwner(g), description, values, options, existing,
                                                      userItem, created);
}
// Unlike DialogOwner, this passes the addresses of the override, the property component and the
// class. The event and action routines can therefore change the globals, which
// GEGetParameterListHandle and GEGetPropertyInfo read afterwards.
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

// Accepts whatever values it is given. The message is a Pascal string, so a length byte of 0 makes
// it empty.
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

// The base has nothing of its own to draw, so begin and render report kErrEffectNotImplemented
// instead of succeeding with no picture.
VYStatus GEEffectBegin(GE*, CodecDecompressParams*, EffectFrameRecord*) {
    return kErrEffectNotImplemented;
}
VYStatus GEEffectRenderFrame(GE*, EffectFrameRecord*) {
    return kErrEffectNotImplemented;
}
