// The standard parameter dialog at work: the event filter an application hands every event to, hit
// processing, tab navigation, the edit menu, the pre-processing of clicks, and the action call through which
// the application and the dialog's own parts configure the dialog and work on parameter sets.
#pragma once

#include "effects/dialog/parameter_dialog.h"
#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"

// Statuses of the event filter.
inline constexpr VYStatus kVYParamDialogNotMine = -2053;   // the event is the application's
inline constexpr VYStatus kVYParamDialogOKHit = -8986;     // the OK item was hit
inline constexpr VYStatus kVYParamDialogCancelHit = -128;  // the Cancel item was hit
inline constexpr VYStatus kVYParamDialogNotImplemented = -8962;

// The flags of the base's GetComponentPropertyInfo for a parameter: readable and settable now.
inline constexpr UInt32 kVYParamPropertyFlags = 10;

// The base effect instance's fields the dialog reads and writes.
struct VYParamDialogBase {
    ComponentInstance self;
    ComponentInstance target;  // the effect that opened the base
    Handle* parameterOverride;
    ComponentInstance* propertyComponent;
    OSType* propertyClass;
};

// Action codes.
enum : SInt32 {
    kVYParamActionReload = -2,
    kVYParamActionOverrideDescription = -1,
    kVYParamActionConfirm = 1,
    kVYParamActionSetApplicationMenu = 2,
    kVYParamActionSetEditMenu = 3,
    kVYParamActionWriteValues = 4,
    kVYParamActionSetPreviewItem = 5,
    kVYParamActionSetPreviewPicture = 6,
    kVYParamActionSetColorPickerProc = 7,
    kVYParamActionSetTitle = 8,
    kVYParamActionGetSubPanelMenu = 9,
    kVYParamActionSelectSubPanel = 10,
    kVYParamActionNothing = 12,
    kVYParamActionDrawPreview = 13,
    kVYParamActionCompact = 18,
    kVYParamActionSetEditCallout = 19,
    kVYParamActionSetSampleTime = 20,
    kVYParamActionEditCommand = 21,
    kVYParamActionGetSubPanel = 22,
    // Effect XML: the parameter points to the effect description, replaced by a text handle (37-39), or to
    // a text handle of XML, replaced by a new effect description (40).
    kVYParamActionWriteXML = 37,
    kVYParamActionWriteCommentedXML = 38,
    kVYParamActionWriteText = 39,
    kVYParamActionReadXML = 40,
    kVYParamActionSetProperties = 41,
};

// The edit menu's items.
inline constexpr SInt16 kVYEditMenuCut = 3;
inline constexpr SInt16 kVYEditMenuCopy = 4;
inline constexpr SInt16 kVYEditMenuPaste = 5;
inline constexpr SInt16 kVYEditMenuClear = 6;

VYStatus GenericEffectIsStandardParameterDialogEvent(const VYParamDialogBase& base, EventRecord* event,
                                                     VYParameterDialog record);
VYStatus GenericEffectStandardParameterDialogDoAction(const VYParamDialogBase& base, VYParameterDialog record,
                                                      SInt32 action, void* parameter);

// An edit-menu choice (menu ID in the high 16 bits, item in the low) on the focused field; 1 when handled.
// *itemHit becomes the focused item when it is enabled. With the tick count of the press or key that made
// the choice (0: none), it first waits until kVYMenuHighlightTicks have passed since it, so that the
// highlighted menu title is seen, and then removes the highlight.
inline constexpr UInt32 kVYMenuHighlightTicks = 2;
int MovableModalMenus(DialogRef dialog, VYParameterDialogRecord* record, SInt16* itemHit, SInt32 menuResult,
                      UInt32 ticks);
// A click on an image item, or a command-click on a slider, processed at once; 1 when it was (the event is
// then a null event).
int PreProcessDialogHit(DialogRef dialog, VYParameterDialogRecord* record, EventRecord* event);
// The live action of the dialog's sliders while they are dragged through the event filter: the slider's
// dialog, when its entry point is running, hears of each step (SliderLiveCallback).
void VYParamSliderAction(VYControlHandle control, SInt16 part);
// The item processing of the last hit item; -50 answers as -2053, positive statuses as 0.
VYStatus ProcessDialogHit(DialogRef dialog, VYParameterDialogRecord* record);
